// The progress area while a phase has no figures yet, so it never stands empty.
export default function StatusPanel({ text }) {
  return (
    <div className="download-container" role="status">
      <div className="download-text download-status">
        <span className="download-label">{text}</span>
      </div>
    </div>
  );
}
