export * from './submissionStore';
export * from './submissionTracker';
