import './ServerWaitNotice.css';

function waitText({ message, secondsLeft }) {
  return secondsLeft > 0 ? `${message}; trying again in ${secondsLeft} s` : `${message}; trying again now`;
}

// While the launcher waits to try the server again: what went wrong, the time left, and a way to
// try at once. `serverWait` comes from useServerWait; `onCancel`, when given, ends the run (where
// the run's own controls are not shown). Renders nothing while there is no wait.
export default function ServerWaitNotice({ serverWait, onCancel, cancelBusy = false }) {
  const { wait, trying, tryNow } = serverWait;
  if (!wait) return null;
  return (
    <div className="server-wait-notice">
      <span className="server-wait-text">{waitText(wait)}</span>
      <button type="button" className="server-wait-button" disabled={trying} onClick={tryNow}>
        Try now
      </button>
      {onCancel && (
        <button type="button" className="server-wait-button" disabled={cancelBusy} onClick={onCancel}>
          Cancel
        </button>
      )}
    </div>
  );
}
