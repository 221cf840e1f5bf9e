export * from './AppStores';
export * from './useSubmissionTracking';
export * from './useKeyNeeded';
