export * from './submissionStore';
export * from './submissionTracker';
export * from './verdicts';
export * from './statusBudget';
