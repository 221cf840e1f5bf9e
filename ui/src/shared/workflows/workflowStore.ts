import { createStore, type StoreApi } from 'zustand/vanilla';
import type { WorkflowResult } from '../bridge';

// The workflow runs of this session, in memory only; it outlives the screen.
export interface WorkflowState {
  activeWorkflow: WorkflowResult | null;
  isRunning: boolean;
  // Every answered run, newest first.
  workflowHistory: WorkflowResult[];

  setActiveWorkflow(result: WorkflowResult | null): void;
  setIsRunning(running: boolean): void;
  addToHistory(result: WorkflowResult): void;
}

export type WorkflowStore = StoreApi<WorkflowState>;

export function createWorkflowStore(): WorkflowStore {
  return createStore<WorkflowState>()((set) => ({
    activeWorkflow: null,
    isRunning: false,
    workflowHistory: [],
    setActiveWorkflow: (result) => set({ activeWorkflow: result }),
    setIsRunning: (running) => set({ isRunning: running }),
    addToHistory: (result) => set((state) => ({ workflowHistory: [result, ...state.workflowHistory] })),
  }));
}
