export * from './workflowStore';
export * from './presets';
export * from './runWorkflow';
export * from './useCodeSigningSupport';
