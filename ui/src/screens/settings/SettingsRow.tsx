import './SettingsRow.css';
import type { ReactNode } from 'react';

export interface SettingsRowProps {
  label: string;
  hint?: string;
  // Ids that let the control take the row's label and hint as its own.
  labelId?: string;
  hintId?: string;
  children: ReactNode;
}

// Label and hint at the left, the row's control at the right.
export function SettingsRow({ label, hint, labelId, hintId, children }: SettingsRowProps) {
  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <div id={labelId} className="settings-row__label">
          {label}
        </div>
        {hint !== undefined && (
          <div id={hintId} className="settings-row__hint">
            {hint}
          </div>
        )}
      </div>
      <div className="settings-row__control">{children}</div>
    </div>
  );
}
