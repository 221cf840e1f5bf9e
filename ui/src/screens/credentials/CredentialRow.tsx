import './CredentialRow.css';
import { useId } from 'react';
import type { ConnectionTestResult, CredentialSummary } from '../../shared/bridge';
import { Button } from '../../shared/ui';
import { ConnectionMark } from './ConnectionMark';
import { issuerIdDisplay } from './keyDisplay';

export interface CredentialRowProps {
  credential: CredentialSummary;
  active: boolean;
  // A key named by the environment variables: it is active while they are
  // set, and it is not in the keychain to be deleted or chosen.
  fromEnvironment?: boolean;
  result: ConnectionTestResult | undefined;
  testing: boolean;
  confirming: boolean;
  deleting: boolean;
  onSetActive(): void;
  onTest(): void;
  onAskDelete(): void;
  onConfirmDelete(): void;
  onKeepKey(): void;
}

// One stored key: label, identifiers, connection mark and its actions, with
// the reason of a failed test under it. The row is a list item named by the
// key's label, so its buttons are found as that key's.
export function CredentialRow({
  credential,
  active,
  fromEnvironment = false,
  result,
  testing,
  confirming,
  deleting,
  onSetActive,
  onTest,
  onAskDelete,
  onConfirmDelete,
  onKeepKey,
}: CredentialRowProps) {
  const labelId = useId();
  const failure = !testing && result && !result.connected ? result.message : null;
  return (
    <li
      className={active ? 'credential-row credential-row--active' : 'credential-row'}
      aria-labelledby={labelId}
      data-key-id={credential.key_id}
    >
      <div className="credential-row__grid">
        <div className="credential-row__name">
          <span id={labelId} className="credential-row__label">
            {credential.label}
          </span>
          {active && <span className="credential-row__active">Active</span>}
          {fromEnvironment && <span className="credential-row__origin">from environment</span>}
        </div>
        <span className="credential-row__key-id">{credential.key_id}</span>
        <span className="credential-row__issuer-id">{issuerIdDisplay(credential.issuer_id)}</span>
        <ConnectionMark testing={testing} result={result} />
        <div className="credential-row__actions">
          {confirming ? (
            <>
              <span className="credential-row__question">Delete?</span>
              <Button size="small" className="credential-row__yes" disabled={deleting} onClick={onConfirmDelete}>
                Yes
              </Button>
              <Button size="small" onClick={onKeepKey}>
                No
              </Button>
            </>
          ) : (
            <>
              {!active && !fromEnvironment && (
                <Button size="small" onClick={onSetActive}>
                  Set Active
                </Button>
              )}
              <Button size="small" disabled={testing} onClick={onTest}>
                {testing ? 'Testing...' : 'Test'}
              </Button>
              {!fromEnvironment && (
                <Button size="small" className="credential-row__delete" onClick={onAskDelete}>
                  Delete
                </Button>
              )}
            </>
          )}
        </div>
      </div>
      {failure !== null && <div className="credential-row__failure">{failure}</div>}
    </li>
  );
}
