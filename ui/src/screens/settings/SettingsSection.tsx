import './SettingsSection.css';
import { useId, type ReactNode } from 'react';

// A titled group of rows; the heading names the group for assistive tools.
export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section className="settings-section" aria-labelledby={headingId}>
      <h2 id={headingId} className="settings-section__heading">
        {title}
      </h2>
      <div className="settings-section__rows">{children}</div>
    </section>
  );
}
