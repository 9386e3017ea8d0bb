import 'katex/dist/katex.min.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installPagePersistence } from './storage/install';
import './styles/app.css';

// The page's first script is small: it installs the persistence, whose
// start-up reads leave at once, and fetches the interface's code, which
// compiles while the host answers them.
performance.mark('first-script');
installPagePersistence();

const root = createRoot(document.getElementById('root')!);
void import('./shell/App').then(({ App }) => {
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
