// The workspace folder's git line above the file tree: state, sync now,
// settings, and the outcome of the last action.
import './gitsync.css';

export interface GitPanelModel {
  isRepo: boolean;
  label: string;
  syncing: boolean;
  lastMessage: string | null;
  lastIsError: boolean;
  onSyncNow(): void;
  onOpenSettings(): void;
}

function SyncIcon({ spinning }: { spinning: boolean }) {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" className={spinning ? 'ws-spin' : undefined} aria-hidden="true">
      <path d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
      <path d="M12.5 1.5v3h-3" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function SlidersIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M2 4h12M2 8h12M2 12h12" stroke="currentColor" strokeWidth="1.2" />
      <circle cx="5" cy="4" r="1.6" fill="var(--bg, #fff)" stroke="currentColor" strokeWidth="1.2" />
      <circle cx="11" cy="8" r="1.6" fill="var(--bg, #fff)" stroke="currentColor" strokeWidth="1.2" />
      <circle cx="7" cy="12" r="1.6" fill="var(--bg, #fff)" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

export function GitSyncPanel({ model }: { model: GitPanelModel }) {
  return (
    <div className="gitsync">
      <div className="gitsync-bar">
        <span className="gitsync-title">Git 同步</span>
        <span className="gitsync-status" title={model.label}>{model.label}</span>
        <span className="gitsync-actions">
          {model.isRepo && (
            <button type="button" className="gitsync-btn" title="立即同步" aria-label="立即同步" disabled={model.syncing}
              onClick={model.onSyncNow}>
              <SyncIcon spinning={model.syncing} />
            </button>
          )}
          <button type="button" className="gitsync-btn" title="Git 同步设置" aria-label="Git 同步设置" onClick={model.onOpenSettings}>
            <SlidersIcon />
          </button>
        </span>
      </div>
      {model.lastMessage && <div className={model.lastIsError ? 'gitsync-msg error' : 'gitsync-msg'}>{model.lastMessage}</div>}
    </div>
  );
}
