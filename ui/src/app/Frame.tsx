import './Frame.css';
import { useEffect } from 'react';
import { NavLink, Outlet, useLocation, useNavigate } from 'react-router';
import { useBridge } from '../shared/bridge';
import { openedFileState } from '../shared/openedFile';
import { usePlatform } from '../shared/platform';
import { useAppStores, useCredentials } from '../shared/stores';
import { appVersion } from '../shared/version';
import { appRoutes, sidebarGroups } from './routes';
import { useKeyboardShortcuts } from './useKeyboardShortcuts';

function ActiveCredential() {
  const label = useCredentials((state) =>
    state.environmentCredential
      ? `${state.environmentCredential.key_id} (from environment)`
      : state.credentials.find((credential) => credential.key_id === state.activeCredentialKeyId)?.label,
  );
  const connected = useCredentials((state) =>
    state.activeCredentialKeyId === null ? false : state.connectionStatus[state.activeCredentialKeyId]?.connected === true,
  );
  return (
    <div className="frame__footer" data-testid="active-credential">
      <span
        className={connected ? 'frame__dot frame__dot--connected' : 'frame__dot'}
        data-connected={connected}
        aria-hidden="true"
      />
      <span className="frame__footer-text">{label ?? 'No credential configured'}</span>
    </div>
  );
}

export function Frame() {
  const location = useLocation();
  const stores = useAppStores();
  const platform = usePlatform();
  const current = appRoutes.find((route) => route.path === location.pathname) ?? appRoutes[0]!;
  useKeyboardShortcuts();
  const bridge = useBridge();
  const navigate = useNavigate();
  // A file the desktop opens with the application is chosen on the Notarize
  // screen, whichever screen is shown.
  useEffect(
    () => bridge.onOpenedFile((path) => void navigate('/', { state: openedFileState(path) })),
    [bridge, navigate],
  );
  // Once, so the sidebar names the active key from the start.
  useEffect(() => {
    void stores.credentials.getState().refresh();
  }, [stores]);
  return (
    <div className="frame">
      <nav className="frame__sidebar" aria-label="Screens">
        <div className="frame__product window-drag">Tollimerra</div>
        <div className="frame__navigation">
          {sidebarGroups.map((group) => (
            <div key={group} role="group" aria-label={group}>
              <div className="frame__group">{group}</div>
              {appRoutes
                .filter((route) => route.group === group)
                .map((route) => (
                  <NavLink key={route.path} to={route.path} end className="frame__link window-no-drag">
                    <route.icon size={16} strokeWidth={1.5} aria-hidden="true" />
                    <span>{route.title}</span>
                  </NavLink>
                ))}
            </div>
          ))}
        </div>
        <ActiveCredential />
      </nav>
      <div className="frame__main">
        <header className="frame__header window-drag">
          <h1 className="frame__title window-no-drag">{current.title}</h1>
        </header>
        <main className="frame__content">
          <Outlet />
        </main>
        <footer className="frame__status">
          <span>Tollimerra v{appVersion}</span>
          <span className="frame__hints">
            <span>{platform.shortcutLabel('N')} Notarize</span>
            <span>{platform.shortcutLabel('K')} Credentials</span>
            <span>{platform.shortcutLabel(',')} Settings</span>
          </span>
        </footer>
      </div>
    </div>
  );
}
