import './IdentityPicker.css';
import { useId } from 'react';
import type { SigningIdentities } from './useSigningIdentities';
import { formControlClassName } from '../../shared/ui';

export function IdentityPicker({ identities, identity, loading, choose }: SigningIdentities) {
  const selectId = useId();
  let body;
  if (loading) {
    body = <div className="identity-picker__note">Loading identities...</div>;
  } else if (identities.length === 0) {
    body = (
      <div className="identity-picker__note identity-picker__note--missing">
        No Developer ID certificates found. Install one from your Apple Developer account.
      </div>
    );
  } else {
    body = (
      <select
        id={selectId}
        className={formControlClassName}
        value={identity}
        onChange={(event) => choose(event.target.value)}
      >
        {identities.map((entry, index) => (
          <option key={index} value={entry}>
            {entry}
          </option>
        ))}
      </select>
    );
  }
  return (
    <div className="identity-picker">
      <label className="identity-picker__label" htmlFor={selectId}>
        Signing Identity
      </label>
      {body}
    </div>
  );
}
