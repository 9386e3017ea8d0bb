import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './shell/App';
import { installPagePersistence } from './storage/install';
import './styles/app.css';

installPagePersistence();

// The window's first render and commit run here, in the bundle's own task,
// not in a task of its own after it: the web view then has the window's
// chrome in the document at its first rendering update. Left to a later
// task, the web view first drew the empty page, and the frame with the
// chrome waited for the compositor to finish that one.
const root = createRoot(document.getElementById('root')!);
flushSync(() =>
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
