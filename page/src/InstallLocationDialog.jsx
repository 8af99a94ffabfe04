export default function InstallLocationDialog({ isOpen, defaultPath, onUseDefault, onChooseCustom, onClose }) {
  if (!isOpen) return null;
  return (
    <div className="dialog-overlay" onClick={onClose}>
      <div className="dialog-container" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div className="dialog-header">
          <h2>Choose Installation Location</h2>
          <button type="button" className="dialog-close-button" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="dialog-content">
          <p className="dialog-message">Where would you like to install the game?</p>
          <div className="dialog-option">
            <div className="dialog-option-label">Default Location:</div>
            <div className="dialog-option-value">{defaultPath}</div>
          </div>
        </div>
        <div className="dialog-actions">
          <button type="button" className="dialog-button dialog-button-primary" onClick={onUseDefault}>
            Use Default
          </button>
          <button type="button" className="dialog-button dialog-button-secondary" onClick={onChooseCustom}>
            Choose Custom
          </button>
        </div>
      </div>
    </div>
  );
}
