import './ConnectionMark.css';
import { useState } from 'react';
import type { ConnectionTestResult } from '../../shared/bridge';

export type ConnectionLook = 'testing' | 'connected' | 'failed' | 'untested';

function describe(testing: boolean, result: ConnectionTestResult | undefined): [ConnectionLook, string] {
  if (testing) return ['testing', 'Testing connection...'];
  if (!result) return ['untested', 'Not tested'];
  return result.connected ? ['connected', `Connected: ${result.message}`] : ['failed', `Failed: ${result.message}`];
}

// The outcome of a key's last connection test as a small circle, told in
// words by a tooltip while the pointer rests on it (and to assistive tools
// always).
export function ConnectionMark({ testing, result }: { testing: boolean; result: ConnectionTestResult | undefined }) {
  const [pointed, setPointed] = useState(false);
  const [look, text] = describe(testing, result);
  return (
    <span
      className="connection-mark"
      onMouseEnter={() => setPointed(true)}
      onMouseLeave={() => setPointed(false)}
    >
      <span className={`connection-mark__circle connection-mark__circle--${look}`} role="img" aria-label={text} data-look={look} />
      {pointed && (
        <span className="connection-mark__tooltip" role="tooltip">
          {text}
        </span>
      )}
    </span>
  );
}
