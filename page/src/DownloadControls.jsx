import ListSelect from './ListSelect.jsx';
import { MIB, formatMegabytes } from './format.js';

export const SPEED_LIMIT_CHOICES_MB = [1, 2, 5, 10, 20, 50];

function limitText(bytesPerSecond) {
  if (bytesPerSecond === 0) return 'No speed limit';
  const megabytes = bytesPerSecond / MIB;
  return `Max ${Number.isInteger(megabytes) ? megabytes : formatMegabytes(bytesPerSecond, 1)} MB/s`;
}

// The listed limits, and the saved one when it is none of them (set by hand in the config file).
function limitChoices(current) {
  const choices = [0, ...SPEED_LIMIT_CHOICES_MB.map((mb) => mb * MIB)];
  if (!choices.includes(current)) choices.push(current);
  return choices.sort((a, b) => a - b);
}

// Pause / Resume, Cancel and the speed limit of the running download. `controls` comes from
// useDownloadControls.
export default function DownloadControls({ controls }) {
  const { paused, pauseBusy, cancelBusy, togglePause, cancel, speedLimit, changeSpeedLimit } = controls;
  return (
    <div className="download-controls">
      <div className="download-control-buttons">
        <button type="button" className="download-control-button" disabled={pauseBusy} onClick={togglePause}>
          {paused ? 'Resume' : 'Pause'}
        </button>
        <button type="button" className="download-control-button" disabled={cancelBusy} onClick={cancel}>
          Cancel
        </button>
      </div>
      <ListSelect
        label="Download speed limit"
        className="download-limit-select"
        options={limitChoices(speedLimit).map((bytes) => ({ value: bytes, text: limitText(bytes) }))}
        value={speedLimit}
        onChange={changeSpeedLimit}
      />
    </div>
  );
}
