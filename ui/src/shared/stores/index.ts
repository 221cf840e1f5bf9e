export * from './AppStores';
export * from './useSubmissionTracking';
