// The progress area while a phase has no figures yet, so it never stands empty. (Screen readers
// hear the state from the page's own status line.) `children`: a notice on the panel's edge.
export default function StatusPanel({ text, children }) {
  return (
    <div className="download-container">
      <div className="download-text download-status">
        <span className="download-label">{text}</span>
      </div>
      {children}
    </div>
  );
}
