import ProgressBar from './ProgressBar.jsx';

export default function ProgressStrip({ text, percent, moving = true }) {
  return (
    <div className="mini-game-progress">
      <div className="progress-text">{text}</div>
      <ProgressBar percent={percent} moving={moving} />
      <div className="progress-percent">{`${percent.toFixed(1)}%`}</div>
    </div>
  );
}
