import type { SubmissionStatus } from '../../shared/bridge';
import { isNotarizable, unsupportedFileText } from './notarizeFiles';

export type NotarizePhase = 'idle' | 'dragover' | 'sending' | 'selected' | 'submitting' | 'complete';

export interface NotarizeState {
  phase: NotarizePhase;
  path: string | null;
  submissionId: string | null;
  elapsedSeconds: number;
  verdict: SubmissionStatus | null;
  error: string | null;
  // A file a browser drop is sending to the program, and how far it is.
  sending: { name: string; sent: number; total: number } | null;
  // The chosen file is a copy the page sent, not the user's own file.
  sent: boolean;
  // Which submission started on this screen is the current one. An answer
  // carrying an older number arrives after the user moved on and is
  // dropped, even when the same file was chosen again.
  attempt: number;
}

export type NotarizeAction =
  | { type: 'dragEnter' }
  | { type: 'dragLeave' }
  | { type: 'drop'; paths: string[] }
  | { type: 'chosen'; path: string }
  | { type: 'sending'; name: string; total: number }
  | { type: 'sendProgress'; sent: number; total: number }
  | { type: 'sent'; path: string }
  | { type: 'refused'; error: string }
  | { type: 'submit'; attempt: number }
  | { type: 'submitted'; attempt: number; id: string }
  | { type: 'submitFailed'; attempt: number; error: string }
  | { type: 'tick' }
  | { type: 'finished'; id: string; status: SubmissionStatus }
  | { type: 'reset' };

export const initialNotarizeState: NotarizeState = {
  phase: 'idle',
  path: null,
  submissionId: null,
  elapsedSeconds: 0,
  verdict: null,
  error: null,
  sending: null,
  sent: false,
  attempt: 0,
};

function select(state: NotarizeState, path: string): NotarizeState {
  return { ...state, phase: 'selected', path, submissionId: null, verdict: null, error: null, sending: null, sent: false };
}

function isCurrent(state: NotarizeState, attempt: number) {
  return state.phase === 'submitting' && state.attempt === attempt;
}

export function notarizeReducer(state: NotarizeState, action: NotarizeAction): NotarizeState {
  switch (action.type) {
    case 'dragEnter':
      return state.phase === 'idle' ? { ...state, phase: 'dragover' } : state;
    case 'dragLeave':
      return state.phase === 'dragover' ? { ...state, phase: 'idle' } : state;
    case 'drop': {
      if (state.phase === 'sending') return state;
      const [first] = action.paths;
      if (first === undefined) return state;
      if (isNotarizable(first)) return select(state, first);
      return { ...initialNotarizeState, attempt: state.attempt, error: unsupportedFileText };
    }
    case 'chosen':
      return select(state, action.path);
    case 'sending':
      return {
        ...initialNotarizeState,
        attempt: state.attempt,
        phase: 'sending',
        sending: { name: action.name, sent: 0, total: action.total },
      };
    case 'sendProgress':
      return state.sending === null ? state : { ...state, sending: { ...state.sending, ...action } };
    case 'sent':
      return state.phase === 'sending' ? { ...select(state, action.path), sent: true } : state;
    case 'refused':
      return { ...initialNotarizeState, attempt: state.attempt, error: action.error };
    case 'submit':
      if (state.phase !== 'selected' || state.path === null) return state;
      return {
        ...state,
        phase: 'submitting',
        submissionId: null,
        verdict: null,
        error: null,
        elapsedSeconds: 0,
        attempt: action.attempt,
      };
    case 'submitted':
      return isCurrent(state, action.attempt) ? { ...state, submissionId: action.id } : state;
    case 'submitFailed':
      // The path stays, so the same file can be submitted again at once.
      return isCurrent(state, action.attempt) ? { ...state, phase: 'selected', error: action.error } : state;
    case 'tick':
      return state.phase === 'submitting' ? { ...state, elapsedSeconds: state.elapsedSeconds + 1 } : state;
    case 'finished':
      if (state.phase !== 'submitting' || state.submissionId !== action.id) return state;
      return { ...state, phase: 'complete', verdict: action.status };
    case 'reset':
      return { ...initialNotarizeState, attempt: state.attempt };
  }
}
