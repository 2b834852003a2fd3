import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initTransport } from './lib/transport';
import './styles.css';

// Chosen before anything renders, so that desktop events have their receiver from the start.
initTransport();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
