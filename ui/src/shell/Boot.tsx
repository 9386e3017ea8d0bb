// Placeholder page until the application controller lands: shows that the
// interface runs and whether the desktop shell answered.
import { useEffect, useState } from 'react';

export function Boot() {
  const [shell, setShell] = useState('检测中…');
  useEffect(() => {
    const s = (window as unknown as { __VANTOREL_SHELL__?: unknown }).__VANTOREL_SHELL__;
    setShell(s ? '桌面外壳已连接' : '网页模式');
  }, []);
  return (
    <main id="app-boot" data-ready="true">
      <h1>vantorel</h1>
      <p>{shell}</p>
    </main>
  );
}
