import './Frame.css';
import { NavLink, Outlet, useLocation } from 'react-router';
import { appRoutes } from './routes';

export const appVersion = '0.1.1';

export function Frame() {
  const location = useLocation();
  const current = appRoutes.find((route) => route.path === location.pathname) ?? appRoutes[0]!;
  return (
    <div className="frame">
      <nav className="frame__sidebar" aria-label="Screens">
        <div className="frame__product">Tollimerra</div>
        {(['Tools', 'Account'] as const).map((group) => (
          <div key={group}>
            <div className="frame__group">{group}</div>
            {appRoutes
              .filter((route) => route.group === group)
              .map((route) => (
                <NavLink key={route.path} to={route.path} end className="frame__link">
                  {route.title}
                </NavLink>
              ))}
          </div>
        ))}
      </nav>
      <div className="frame__main">
        <header className="frame__header">
          <h1 className="frame__title">{current.title}</h1>
        </header>
        <main className="frame__content">
          <Outlet />
        </main>
        <footer className="frame__status">Tollimerra v{appVersion}</footer>
      </div>
    </div>
  );
}
