import { version } from '../../package.json';

// The application version built into the page: the package's own.
export const appVersion: string = version;
