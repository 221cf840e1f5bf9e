export * from './workflowStore';
