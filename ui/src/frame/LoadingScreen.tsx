import { RadialGlow } from './RadialGlow';

/** Shown until the start-up check has settled. */
export function LoadingScreen() {
  return (
    <div className="relative flex h-screen w-screen items-center justify-center bg-app">
      <RadialGlow />
      <div className="relative flex flex-col items-center gap-4">
        <div className="flex h-16 w-16 animate-pulse items-center justify-center rounded-2xl bg-white/80 shadow-card dark:bg-card">
          <img src="/logo.png" alt="维克澜 Logo" className="h-12 w-12" />
        </div>
        <p className="text-sm text-text-tertiary">正在启动...</p>
      </div>
    </div>
  );
}
