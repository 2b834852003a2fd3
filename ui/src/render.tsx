import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { ROOT_ERROR_OPTIONS } from './app/rootErrors';

const container = document.getElementById('root');
if (container) {
  createRoot(container, ROOT_ERROR_OPTIONS).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
