import './shared/styles/tokens.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { selectBridge } from './shared/bridge';

const bridge = selectBridge(window);

// The bridge's command entry, for the developer console and for tests that
// drive the page from outside; it reaches nothing the page's own code
// cannot.
Object.defineProperty(window, 'tollimerra', {
  value: Object.freeze({ kind: bridge.kind, invoke: bridge.invoke }),
});

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App bridge={bridge} />
  </StrictMode>,
);
