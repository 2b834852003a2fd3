import { initTransport } from './lib/transport';
import { appInfoStore } from './stores/appInfo';
import './styles.css';

// Chosen before anything renders, so that desktop events have their receiver from the start.
initTransport();
// The first calls go out at once, from this small first script; the interface itself
// (React, the pages, both catalogues) is read and rendered while they are answered.
void appInfoStore.bootstrap();
void import('./render');
