export * from './AppStores';
