// `variant` selects a fill other than the default blue (e.g. "verify" for gold). The shimmer
// stands for data flowing; with `moving` false it rests, and nothing on the bar repaints.
// `label` names the bar for screen readers.
export default function ProgressBar({ percent, label, variant, moving = true }) {
  const classes = ['progress-bar-fill'];
  if (variant) classes.push(`progress-bar-fill-${variant}`);
  if (!moving) classes.push('progress-bar-resting');
  return (
    <div
      className="progress-bar-container"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.floor(percent)}
    >
      <div className={classes.join(' ')} style={{ width: `${percent}%` }} />
    </div>
  );
}
