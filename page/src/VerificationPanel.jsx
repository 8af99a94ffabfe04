import ProgressBar from './ProgressBar.jsx';
import { formatPanelPercent } from './format.js';
import { percentOf } from './launcherState.js';

const STATUS_TEXT = {
  valid: '✓ Valid',
  invalid: '✗ Invalid',
  missing: '✗ Missing',
  checking: 'Checking...',
};

export default function VerificationPanel({ progress }) {
  const { file_name: fileName, files_checked: checked, total_files: total, status } = progress;
  return (
    <div className="download-container">
      <div className="download-text">
        <span className="download-label">{fileName || 'VERIFYING FILES...'}</span>
        <span className="download-stats">{STATUS_TEXT[status] ?? ''}</span>
      </div>
      <div className="download-text download-counts">
        <span className="download-detail">{`Files: ${checked} / ${total}`}</span>
        <span className="download-detail">{`${formatPanelPercent(checked, total)}%`}</span>
      </div>
      <ProgressBar percent={percentOf(checked, total)} variant="verify" />
    </div>
  );
}
