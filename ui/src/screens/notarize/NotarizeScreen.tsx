import './NotarizeScreen.css';
import { useEffect, useReducer, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { errorText, useBridge } from '../../shared/bridge';
import { openedPathOf } from '../../shared/openedFile';
import { useKeyNeeded, useSubmissionTracking } from '../../shared/stores';
import { isFinalStatus } from '../../shared/submissions';
import { KeyNeededNotice } from '../../shared/ui';
import { DropZone } from './DropZone';
import { FileCard } from './FileCard';
import { initialNotarizeState, notarizeReducer } from './notarizeFlow';
import { fileNameOf, isSendable, notarizableDialog, unsendableFileText } from './notarizeFiles';
import { SendingCard } from './SendingCard';
import { useSentFile } from './useSentFile';
import { ProgressCard } from './ProgressCard';
import { useUploadProgress } from './useUploadProgress';
import { ResultCard } from './ResultCard';

// One file at a time: pick or drop it, submit it, watch it until the
// notary's verdict. Everything here starts afresh each time the screen is
// shown; the submission itself goes on being followed by the shared layer.
export function NotarizeScreen() {
  const bridge = useBridge();
  const navigate = useNavigate();
  const { pollStatus, submitFile, setActiveSubmission } = useSubmissionTracking({ refreshOnMount: true });
  const [state, dispatch] = useReducer(notarizeReducer, initialNotarizeState);
  const attempts = useRef(0);
  const keyNeeded = useKeyNeeded();

  // A sent copy is needed until the core has taken it in (the submission
  // has its identifier), or until another file is chosen.
  const keepSent = useSentFile(state.sent ? state.path : null, state.submissionId !== null);

  useEffect(() => {
    // A browser drop carries the file, not its path: it is sent to the
    // program first, and chosen once it is there.
    const send = (file: File) => {
      if (!isSendable(file.name)) {
        dispatch({ type: 'refused', error: unsendableFileText });
        return;
      }
      dispatch({ type: 'sending', name: file.name, total: file.size });
      bridge.sendFile!(file, (sent, total) => dispatch({ type: 'sendProgress', sent, total })).then(
        (sent) => {
          keepSent(sent);
          dispatch({ type: 'sent', path: sent.path });
        },
        (reason: unknown) => dispatch({ type: 'refused', error: `${file.name} was not sent: ${errorText(reason)}` }),
      );
    };
    return bridge.onFileDrag((event) => {
      if (event.type !== 'drop') {
        dispatch({ type: event.type === 'enter' ? 'dragEnter' : 'dragLeave' });
        return;
      }
      const [file] = event.files ?? [];
      if (event.paths.length === 0 && file !== undefined && bridge.sendFile) send(file);
      else dispatch({ type: 'drop', paths: event.paths });
    });
  }, [bridge, keepSent]);

  // A file the desktop opened with the application is taken as a dropped
  // one, whose type is checked as no dialog filter has; each opening is a
  // new navigation, so the same file opened twice is chosen twice.
  const location = useLocation();
  const openedPath = openedPathOf(location.state);
  useEffect(() => {
    if (openedPath !== null) dispatch({ type: 'drop', paths: [openedPath] });
  }, [openedPath, location.key]);

  const submitting = state.phase === 'submitting';
  const progress = useUploadProgress(state.path, submitting, state.attempt);
  useEffect(() => {
    if (!submitting) return undefined;
    const timer = setInterval(() => dispatch({ type: 'tick' }), 1000);
    return () => clearInterval(timer);
  }, [submitting, state.attempt]);

  const status = state.submissionId === null ? undefined : pollStatus[state.submissionId];
  useEffect(() => {
    if (state.submissionId !== null && status !== undefined && isFinalStatus(status))
      dispatch({ type: 'finished', id: state.submissionId, status });
  }, [state.submissionId, status]);

  const browse = () => {
    bridge.openFile(notarizableDialog).then(
      (path) => {
        if (path !== null) dispatch({ type: 'chosen', path });
      },
      // A typed path that cannot be taken says why.
      (reason: unknown) => dispatch({ type: 'refused', error: errorText(reason) }),
    );
  };

  const submit = () => {
    const path = state.path;
    if (state.phase !== 'selected' || path === null) return;
    attempts.current += 1;
    const attempt = attempts.current;
    dispatch({ type: 'submit', attempt });
    submitFile(path).then(
      (id) => dispatch({ type: 'submitted', attempt, id }),
      (reason: unknown) => dispatch({ type: 'submitFailed', attempt, error: errorText(reason) }),
    );
  };

  const reset = () => dispatch({ type: 'reset' });
  const name = state.path === null ? '' : fileNameOf(state.path);

  return (
    <div className="notarize-screen">
      <div className="notarize-screen__panel">
        {keyNeeded && <KeyNeededNotice />}
        {(state.phase === 'idle' || state.phase === 'dragover') && (
          <DropZone dragover={state.phase === 'dragover'} onBrowse={browse} />
        )}
        {state.phase === 'sending' && state.sending !== null && <SendingCard {...state.sending} />}
        {state.phase === 'selected' && <FileCard name={name} onSubmit={submit} onClear={reset} />}
        {state.phase === 'submitting' && (
          <ProgressCard
            name={name}
            waiting={state.submissionId !== null}
            elapsedSeconds={state.elapsedSeconds}
            progress={progress}
          />
        )}
        {state.phase === 'complete' && state.verdict !== null && state.submissionId !== null && (
          <ResultCard
            verdict={state.verdict}
            submissionId={state.submissionId}
            name={name}
            path={state.sent ? '' : (state.path ?? '')}
            onViewLog={() => {
              setActiveSubmission(state.submissionId);
              void navigate('/history');
            }}
            onSubmitAnother={reset}
          />
        )}
        {state.error !== null && (
          <p className="notarize-screen__error" role="alert">
            {state.error}
          </p>
        )}
      </div>
    </div>
  );
}
