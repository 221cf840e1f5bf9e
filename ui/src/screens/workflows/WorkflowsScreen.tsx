import './WorkflowsScreen.css';
import { useState } from 'react';
import { useBridge } from '../../shared/bridge';
import { useAppStores, useWorkflowState } from '../../shared/stores';
import { Button } from '../../shared/ui';
import {
  presetNeedsSigning,
  runWorkflow,
  useCodeSigningUnavailable,
  type WorkflowPresetId,
} from '../../shared/workflows';
import { FileSelector } from './FileSelector';
import { IdentityPicker } from './IdentityPicker';
import { PresetCards } from './PresetCards';
import { RecentRuns } from './RecentRuns';
import { useSigningIdentities } from './useSigningIdentities';
import { WorkflowProgress } from './WorkflowProgress';
import { WorkflowSummary } from './WorkflowSummary';

// The choices live in the screen and start afresh each time it is shown;
// the runs live in the workflow state and outlive it.
export function WorkflowsScreen() {
  const bridge = useBridge();
  const stores = useAppStores();
  const activeWorkflow = useWorkflowState((state) => state.activeWorkflow);
  const isRunning = useWorkflowState((state) => state.isRunning);
  const workflowHistory = useWorkflowState((state) => state.workflowHistory);
  const [path, setPath] = useState('');
  const [chosenPreset, setPreset] = useState<WorkflowPresetId | null>(null);
  const signing = useSigningIdentities();
  const signingUnavailable = useCodeSigningUnavailable();
  // A signing preset picked before the answer came is not a choice after all.
  const preset = signingUnavailable !== null && presetNeedsSigning(chosenPreset) ? null : chosenPreset;

  const needsSigning = presetNeedsSigning(preset);
  const canRun = path !== '' && preset !== null && !isRunning && (!needsSigning || signing.identity !== '');

  const selectPreset = (next: WorkflowPresetId) => {
    // Moving between two signing presets keeps the list already loaded.
    if (!presetNeedsSigning(preset) && presetNeedsSigning(next)) signing.load();
    setPreset(next);
  };

  const run = () => {
    if (path === '' || preset === null) return;
    void runWorkflow(
      { bridge, workflows: stores.workflows, submissions: stores.submissions },
      { filePath: path, preset, signingIdentity: signing.identity },
    );
  };

  return (
    <div className="workflows-screen">
      <div className="workflows-screen__column">
        <FileSelector path={path} onChoose={setPath} />
        {needsSigning && path.toLowerCase().endsWith('.dmg') && (
          <div className="workflows-screen__tip">
            Tip: For signing, select the .app bundle instead of the .dmg. The Full Pipeline will create a distribution
            zip after signing and stapling.
          </div>
        )}
        <PresetCards selected={preset} onSelect={selectPreset} signingUnavailable={signingUnavailable} />
        {needsSigning && <IdentityPicker {...signing} />}
        <Button variant="primary" className="workflows-screen__run" disabled={!canRun} onClick={run}>
          {isRunning ? 'Running...' : 'Run'}
        </Button>
        {activeWorkflow && <WorkflowProgress workflow={activeWorkflow} isRunning={isRunning} />}
        {activeWorkflow && !isRunning && <WorkflowSummary workflow={activeWorkflow} onRunAgain={run} />}
      </div>
      {workflowHistory.length > 0 && (
        <div className="workflows-screen__column">
          <RecentRuns runs={workflowHistory} />
        </div>
      )}
    </div>
  );
}
