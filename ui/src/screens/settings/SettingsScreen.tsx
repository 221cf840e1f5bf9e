import './SettingsScreen.css';
import { useId } from 'react';
import {
  pollingIntervalChoices,
  settingsPresetChoices,
  type PollingIntervalSeconds,
  type SettingsPreset,
} from '../../shared/settings';
import { useSettings } from '../../shared/stores';
import { Switch } from '../../shared/ui';
import { appVersion } from '../../shared/version';
import {
  firstRunnablePreset,
  inCardOrder,
  presetNeedsSigning,
  useCodeSigningSupport,
  workflowRunName,
} from '../../shared/workflows';
import { SettingsRow } from './SettingsRow';
import { SettingsSection } from './SettingsSection';
import { SettingsSelect } from './SettingsSelect';

const intervalChoices = pollingIntervalChoices.map((seconds) => ({ value: seconds, text: `${seconds}s` }));

// The workflow presets offered for one-click runs (signing and notarizing
// alone is not among them), named and ordered as on the Workflows screen.
// One that cannot run on this machine is shown but cannot be chosen.
function presetChoices(canSign: boolean) {
  return inCardOrder(settingsPresetChoices).map((id) => {
    const runnable = canSign || !presetNeedsSigning(id);
    return {
      value: id,
      text: runnable ? workflowRunName(id) : `${workflowRunName(id)} (needs a signing tool)`,
      disabled: !runnable,
    };
  });
}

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
  // Until the core has said whether it can sign, signing counts as possible.
  const canSign = useCodeSigningSupport()?.available ?? true;
  const choices = presetChoices(canSign);
  // Unchosen, the default is the first preset that can run here.
  const shownPreset = defaultWorkflowPreset ?? firstRunnablePreset(settingsPresetChoices, canSign) ?? 'quick';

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
            value={shownPreset}
            choices={choices}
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
      </SettingsSection>
    </div>
  );
}
