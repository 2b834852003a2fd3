import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initTransport } from './lib/transport';
import { appInfoStore } from './stores/appInfo';
import './styles.css';

// Chosen before anything renders, so that desktop events have their receiver from the start.
initTransport();
// The first calls go out while the first render is being made, not after it.
void appInfoStore.bootstrap();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
