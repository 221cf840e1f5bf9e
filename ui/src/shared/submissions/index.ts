export * from './submissionStore';
