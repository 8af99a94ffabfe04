// `variant` selects a fill other than the default blue (e.g. "verify" for gold).
export default function ProgressBar({ percent, variant }) {
  const fillClass = variant ? `progress-bar-fill progress-bar-fill-${variant}` : 'progress-bar-fill';
  return (
    <div className="progress-bar-container">
      <div className={fillClass} style={{ width: `${percent}%` }} />
    </div>
  );
}
