import { useState } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router';
import { BridgeProvider, type Bridge } from '../shared/bridge';
import { pagePlatform, PlatformProvider, type PlatformName } from '../shared/platform';
import { AppStoresProvider, createAppStores, type AppStores, type AppStoresOptions } from '../shared/stores';
import { Frame } from './Frame';
import { appRoutes } from './routes';

export interface AppProps {
  bridge: Bridge;
  // Tests hand in their own storage, or stores they want to look into.
  storage?: AppStoresOptions['storage'];
  stores?: AppStores;
  // The system whose conventions apply; the page's own by default.
  platform?: PlatformName;
}

export function App({ bridge, storage, stores: given, platform }: AppProps) {
  // Made once, before the first screen is drawn, so the stored settings
  // are already in place when anything reads them.
  const [stores] = useState(() => given ?? createAppStores(bridge, storage ? { storage } : {}));
  const [system] = useState(() => platform ?? pagePlatform());
  return (
    <BridgeProvider bridge={bridge}>
      <PlatformProvider platform={system}>
        <AppStoresProvider stores={stores}>
          <BrowserRouter>
            <Routes>
              <Route element={<Frame />}>
                {appRoutes.map((route) => (
                  <Route key={route.path} path={route.path} element={route.element} />
                ))}
                <Route path="*" element={appRoutes[0]!.element} />
              </Route>
            </Routes>
          </BrowserRouter>
        </AppStoresProvider>
      </PlatformProvider>
    </BridgeProvider>
  );
}
