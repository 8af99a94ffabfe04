// `variant` selects a fill other than the default blue (e.g. "verify" for gold). The shimmer
// stands for data flowing; with `moving` false it rests, and nothing on the bar repaints.
export default function ProgressBar({ percent, variant, moving = true }) {
  const classes = ['progress-bar-fill'];
  if (variant) classes.push(`progress-bar-fill-${variant}`);
  if (!moving) classes.push('progress-bar-resting');
  return (
    <div className="progress-bar-container">
      <div className={classes.join(' ')} style={{ width: `${percent}%` }} />
    </div>
  );
}
