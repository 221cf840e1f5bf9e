import type { ReactElement } from 'react';
import { CredentialsScreen } from '../screens/credentials/CredentialsScreen';
import { HistoryScreen } from '../screens/history/HistoryScreen';
import { NotarizeScreen } from '../screens/notarize/NotarizeScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { WorkflowsScreen } from '../screens/workflows/WorkflowsScreen';

export interface AppRoute {
  path: string;
  title: string;
  group: 'Tools' | 'Account';
  element: ReactElement;
}

// The five routes; the application opens at "/".
export const appRoutes: AppRoute[] = [
  { path: '/', title: 'Notarize', group: 'Tools', element: <NotarizeScreen /> },
  { path: '/history', title: 'History', group: 'Tools', element: <HistoryScreen /> },
  { path: '/workflows', title: 'Workflows', group: 'Tools', element: <WorkflowsScreen /> },
  { path: '/credentials', title: 'Credentials', group: 'Account', element: <CredentialsScreen /> },
  { path: '/settings', title: 'Settings', group: 'Account', element: <SettingsScreen /> },
];
