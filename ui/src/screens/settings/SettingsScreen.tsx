import './SettingsScreen.css';
import { useId } from 'react';
import {
  pollingIntervalChoices,
  type PollingIntervalSeconds,
  type SettingsPreset,
} from '../../shared/settings';
import { useSettings } from '../../shared/stores';
import { Switch } from '../../shared/ui';
import { appVersion } from '../../shared/version';
import { SettingsRow } from './SettingsRow';
import { SettingsSection } from './SettingsSection';
import { SettingsSelect } from './SettingsSelect';
import { UpdatesButton } from './UpdatesButton';

const intervalChoices = pollingIntervalChoices.map((seconds) => ({ value: seconds, text: `${seconds}s` }));

// The workflow presets offered for one-click runs; signing and notarizing
// alone is not among them.
const presetChoices: { value: SettingsPreset; text: string }[] = [
  { value: 'quick', text: 'Quick Notarize' },
  { value: 'full', text: 'Full Pipeline' },
  { value: 'restaple', text: 'Re-staple' },
];

// Every change goes straight to the settings store, which saves it; there
// is nothing to confirm or undo here.
export function SettingsScreen() {
  const ids = useId();
  const id = (name: string) => `${ids}-${name}`;
  const pollingIntervalSeconds = useSettings((state) => state.pollingIntervalSeconds);
  const defaultWorkflowPreset = useSettings((state) => state.defaultWorkflowPreset);
  const autoRefreshHistory = useSettings((state) => state.autoRefreshHistory);
  const notifyOnCompletion = useSettings((state) => state.notifyOnCompletion);
  const setPollingInterval = useSettings((state) => state.setPollingInterval);
  const setDefaultWorkflowPreset = useSettings((state) => state.setDefaultWorkflowPreset);
  const setAutoRefreshHistory = useSettings((state) => state.setAutoRefreshHistory);
  const setNotifyOnCompletion = useSettings((state) => state.setNotifyOnCompletion);

  return (
    <div className="settings-screen">
      <SettingsSection title="Notarization">
        <SettingsRow
          label="Polling interval"
          hint="How often to check submission status"
          labelId={id('interval')}
          hintId={id('interval-hint')}
        >
          <SettingsSelect<PollingIntervalSeconds>
            value={pollingIntervalSeconds}
            choices={intervalChoices}
            onChange={setPollingInterval}
            labelId={id('interval')}
            hintId={id('interval-hint')}
          />
        </SettingsRow>
        <SettingsRow
          label="Default workflow"
          hint="Preset used for one-click workflows"
          labelId={id('preset')}
          hintId={id('preset-hint')}
        >
          <SettingsSelect<SettingsPreset>
            value={defaultWorkflowPreset}
            choices={presetChoices}
            onChange={setDefaultWorkflowPreset}
            labelId={id('preset')}
            hintId={id('preset-hint')}
          />
        </SettingsRow>
        <SettingsRow label="Auto-refresh history" hint="Automatically refresh submission history">
          <Switch
            checked={autoRefreshHistory}
            onChange={setAutoRefreshHistory}
            label="Auto-refresh submission history"
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Notifications">
        <SettingsRow label="Notify on completion" hint="Show a notification when notarization finishes">
          <Switch
            checked={notifyOnCompletion}
            onChange={setNotifyOnCompletion}
            label="Notify when notarization finishes"
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="About">
        <SettingsRow label="Version">
          <span className="settings-screen__version">{appVersion}</span>
        </SettingsRow>
        <SettingsRow label="Updates" hint="Check if a newer version is available" hintId={id('updates-hint')}>
          <UpdatesButton hintId={id('updates-hint')} />
        </SettingsRow>
      </SettingsSection>
    </div>
  );
}
