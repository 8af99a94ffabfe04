import ProgressBar from './ProgressBar.jsx';

export default function ProgressStrip({ text, percent }) {
  return (
    <div className="mini-game-progress">
      <div className="progress-text">{text}</div>
      <ProgressBar percent={percent} />
      <div className="progress-percent">{`${percent.toFixed(1)}%`}</div>
    </div>
  );
}
