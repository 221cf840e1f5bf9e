import './LogViewer.css';
import { useEffect, useRef, useState } from 'react';
import { errorText, useBridge, type LogIssue, type NotarizationLog } from '../../shared/bridge';
import { Button } from '../../shared/ui';
import { fixHint, groupIssues, rawLogText, severityLook, severityMarks } from './logIssues';

const copiedMs = 2000;
const skeletonWidths = ['70%', '90%', '60%', '80%'];

export interface LogViewerProps {
  log: NotarizationLog | null;
  loading: boolean;
}

export function LogViewer({ log, loading }: LogViewerProps) {
  if (loading) {
    return (
      <div className="log-viewer" role="status" aria-label="Loading log">
        {skeletonWidths.map((width) => (
          <div key={width} className="log-viewer__skeleton" style={{ width }} />
        ))}
      </div>
    );
  }
  if (!log) {
    return <div className="log-viewer log-viewer--empty">Select a submission to view its log</div>;
  }
  const raw = rawLogText(log);
  return (
    <div className="log-viewer">
      <div className="log-viewer__header">
        <div className="log-viewer__summary">
          <div>{log.status_summary}</div>
          <div className="log-viewer__status">
            Status: {log.status} (code {log.status_code})
          </div>
        </div>
        <CopyButton text={raw} />
      </div>
      {log.issues.length === 0 ? (
        <p className="log-viewer__clean">No issues found.</p>
      ) : (
        groupIssues(log.issues).map((group) => (
          <section key={group.severity} className="log-viewer__group">
            <h3 className="log-viewer__heading">
              {group.severity.toUpperCase()} ({group.issues.length})
            </h3>
            {group.issues.map((issue, index) => (
              <Issue key={index} issue={issue} severity={group.severity} />
            ))}
          </section>
        ))
      )}
      <details className="log-viewer__raw">
        <summary>Raw JSON</summary>
        <pre className="log-viewer__json">{raw}</pre>
      </details>
    </div>
  );
}

function Issue({ issue, severity }: { issue: LogIssue; severity: string }) {
  const look = severityLook(severity);
  const hint = fixHint(issue.message);
  return (
    <div className="log-viewer__issue">
      <div className="log-viewer__message">
        <span className={`log-viewer__mark log-viewer__mark--${look}`} aria-hidden="true">
          {severityMarks[look]}
        </span>
        <span>{issue.message}</span>
      </div>
      {(issue.path !== null || issue.architecture !== null) && (
        <div className="log-viewer__where">
          {issue.path !== null && <span className="log-viewer__path">{issue.path}</span>}
          {issue.architecture !== null && <span className="log-viewer__architecture">{issue.architecture}</span>}
        </div>
      )}
      {hint !== undefined && (
        <div className="log-viewer__hint">
          <span className="log-viewer__fix">Fix:</span> {hint}
        </div>
      )}
    </div>
  );
}

// Writes the log to the clipboard, then reads "Copied!" for 2 s.
function CopyButton({ text }: { text: string }) {
  const bridge = useBridge();
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = () => {
    bridge.writeClipboardText(text).then(
      () => {
        window.clearTimeout(timer.current);
        setCopied(true);
        timer.current = window.setTimeout(() => setCopied(false), copiedMs);
      },
      (error: unknown) => console.error('Failed to copy the log:', errorText(error)),
    );
  };
  return (
    <Button size="small" onClick={copy}>
      {copied ? 'Copied!' : 'Copy Raw JSON'}
    </Button>
  );
}
