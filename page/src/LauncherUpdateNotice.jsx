import { updateNoticeText } from './useLauncherUpdate.js';

// The launcher's own update, under the navigation bar: a restart into a ready one (never while a
// run works on the files), or the release's page where this launcher cannot replace itself; after
// a failed hand-over, that it failed and why. Nothing at all without an update. `notice` comes from useLauncherUpdate. (Screen readers hear
// the text and a failed restart from the page's status line.)
export default function LauncherUpdateNotice({ notice, runUnderWay }) {
  const { update, restartError, restarting, restart, openPage } = notice;
  if (update.state === 'none') return null;
  return (
    <div className="launcher-update-notice">
      <div className="launcher-update-row">
        <span className="launcher-update-text">{updateNoticeText(update)}</span>
        {update.state === 'ready' && (
          <button
            type="button"
            className="launcher-update-button"
            disabled={runUnderWay || restarting}
            onClick={restart}
          >
            Restart now
          </button>
        )}
        {update.page && (
          <button type="button" className="launcher-update-button" onClick={openPage}>
            Download page
          </button>
        )}
      </div>
      {restartError && <p className="launcher-update-error" title={restartError}>{restartError}</p>}
    </div>
  );
}
