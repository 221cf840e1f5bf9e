export * from './conventions';
export * from './context';
