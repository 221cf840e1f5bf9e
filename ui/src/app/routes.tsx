import type { LucideIcon } from 'lucide-react';
import { ArrowUpRight, KeyRound, List, Settings, Zap } from 'lucide-react';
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
  icon: LucideIcon;
  element: ReactElement;
}

// The five routes; the application opens at "/".
export const appRoutes: AppRoute[] = [
  { path: '/', title: 'Notarize', group: 'Tools', icon: ArrowUpRight, element: <NotarizeScreen /> },
  { path: '/history', title: 'History', group: 'Tools', icon: List, element: <HistoryScreen /> },
  { path: '/workflows', title: 'Workflows', group: 'Tools', icon: Zap, element: <WorkflowsScreen /> },
  { path: '/credentials', title: 'Credentials', group: 'Account', icon: KeyRound, element: <CredentialsScreen /> },
  { path: '/settings', title: 'Settings', group: 'Account', icon: Settings, element: <SettingsScreen /> },
];

export const sidebarGroups = ['Tools', 'Account'] as const;
