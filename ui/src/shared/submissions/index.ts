export * from './submissionStore';
export * from './submissionTracker';
export * from './useSubmissionTracking';
