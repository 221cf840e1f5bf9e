import { BrowserRouter, Route, Routes } from 'react-router';
import { BridgeProvider, type Bridge } from '../shared/bridge';
import { Frame } from './Frame';
import { appRoutes } from './routes';

export function App({ bridge }: { bridge: Bridge }) {
  return (
    <BridgeProvider bridge={bridge}>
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
    </BridgeProvider>
  );
}
