import ProgressBar from './ProgressBar.jsx';

// `children`: controls of the run, below the figures.
export default function ProgressStrip({ text, percent, moving = true, children }) {
  return (
    <div className="mini-game-progress">
      <div className="progress-text">{text}</div>
      <ProgressBar percent={percent} label="Progress" moving={moving} />
      <div className="progress-percent">{`${percent.toFixed(1)}%`}</div>
      {children}
    </div>
  );
}
