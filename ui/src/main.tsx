import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import App from './App';
import { setupI18n } from './i18n';
import './index.css';
import { printStartBanner } from './lib/logger';

setupI18n();
printStartBanner();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
