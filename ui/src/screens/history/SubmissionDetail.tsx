import './SubmissionDetail.css';
import { memo } from 'react';
import { errorText, useBridge, type SubmissionStatus, type SubmissionSummary } from '../../shared/bridge';
import { Button } from '../../shared/ui';
import { LogViewer } from './LogViewer';
import { StatusBadge } from './StatusBadge';
import type { SelectedLog } from './useSelectedLog';

export interface SubmissionDetailProps {
  // The selected submission, when it is in the list.
  submission: SubmissionSummary | undefined;
  status: SubmissionStatus | undefined;
  outputPath: string | undefined;
  selectedLog: SelectedLog;
}

// Typing in the filter re-renders the browser; the detail pane, which may
// hold a long log, is drawn again only when what it shows changes.
export const SubmissionDetail = memo(function SubmissionDetail({
  submission,
  status,
  outputPath,
  selectedLog,
}: SubmissionDetailProps) {
  const bridge = useBridge();
  if (!submission || status === undefined) {
    return <div className="submission-detail submission-detail--empty">Select a submission to view details</div>;
  }
  const reveal = (path: string) => {
    bridge.reveal(path).catch((error: unknown) => console.error('Failed to reveal the output:', errorText(error)));
  };
  return (
    <div className="submission-detail">
      <div className="submission-detail__header">
        <h2 className="submission-detail__name">{submission.name}</h2>
        <div className="submission-detail__facts">
          <span className="submission-detail__id">{submission.id}</span>
          <span>{submission.created_date}</span>
          <StatusBadge status={status} />
        </div>
      </div>
      {outputPath !== undefined && (
        <div className="submission-detail__output">
          <span>Output:</span>
          <Button variant="link" className="submission-detail__path" onClick={() => reveal(outputPath)}>
            {outputPath}
          </Button>
        </div>
      )}
      <LogViewer key={submission.id} log={selectedLog.log} loading={selectedLog.loading} />
    </div>
  );
});
