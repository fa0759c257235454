// A remedial or make-up exam: a copy of an exam with its own title, token
// and working time. The pass mark and the target group are written into the
// copy's description for the teachers; who may enter follows the token, the
// copied window and the copied classes.
import { request } from '../api.js';
import { el } from '../dom.js';
import { openModal } from '../ui.js';
import { button, dialogActions, labelled, selectInput, statusLine, submitDialogForm, textInput } from './form.js';

export const DEFAULT_KKM = 75;
export const FALLBACK_DURATION = 45;
export const MODES = [
  ['below_kkm', 'Siswa dengan nilai di bawah KKM'],
  ['absent', 'Siswa yang tidak mengikuti ujian (susulan)'],
  ['both', 'Keduanya: di bawah KKM dan susulan'],
];

/** The proposals of the dialog for a source exam. */
export function remedialProposal(exam) {
  const duration = Number(exam.duration_minutes);
  return {
    title: `[Remedial] ${exam.title}`,
    duration: Number.isFinite(duration) && duration > 0 ? duration : FALLBACK_DURATION,
    kkm: DEFAULT_KKM,
  };
}

export function openRemedial({ exam, onSaved }) {
  const proposal = remedialProposal(exam);
  const form = el('form', 'space-y-4');
  form.noValidate = true;
  const title = textInput({ name: 'new_title', value: proposal.title });
  const token = textInput({ name: 'new_token', placeholder: 'Otomatis bila kosong' });
  token.maxLength = 6;
  token.classList.add('font-mono', 'uppercase', 'placeholder:font-sans', 'placeholder:normal-case');
  token.addEventListener('input', () => (token.value = token.value.toUpperCase()));
  const duration = textInput({ name: 'duration_minutes', value: String(proposal.duration) });
  duration.inputMode = 'numeric';
  const kkm = textInput({ name: 'kkm', value: String(proposal.kkm) });
  kkm.inputMode = 'decimal';
  const mode = selectInput({ name: 'mode', options: MODES, value: 'below_kkm' });
  const numbers = el('div', 'grid gap-3 sm:grid-cols-3');
  numbers.append(labelled('Token baru', token), labelled('Durasi (menit)', duration), labelled('KKM', kkm));
  const status = statusLine();
  status.classList.add('font-semibold', 'text-danger');
  const cancel = button('Batal');
  const save = button('Buat Jadwal Remedial', { kind: 'primary', iconName: 'fa-rotate-left', type: 'submit' });
  form.append(
    el('p', 'text-sm text-ink-soft', `Salinan dari "${exam.title}" dengan bank soal, jadwal, kelas sasaran, dan pengaturan yang sama. Mode terkunci dimatikan pada salinan.`),
    labelled('Judul jadwal remedial', title),
    numbers,
    labelled('Sasaran peserta', mode),
    status,
    dialogActions(cancel, save),
  );
  const modal = openModal({ title: 'Buat Remedial / Susulan', content: form });
  modal.panel.classList.add('modal-wide');
  cancel.addEventListener('click', () => modal.close());
  title.focus();

  submitDialogForm(form, {
    save,
    status,
    modal,
    send: () => {
      const typedKkm = Number(kkm.value.trim().replace(',', '.'));
      if (!kkm.value.trim() || !Number.isFinite(typedKkm) || typedKkm < 0 || typedKkm > 100) throw new Error('KKM harus berupa angka 0 sampai 100.');
      return request('/api/admin/exams/create-remedial', {
        method: 'POST',
        body: {
          source_exam_id: exam.id,
          kkm: typedKkm,
          mode: mode.value,
          new_title: title.value.trim(),
          new_token: token.value.trim().toUpperCase(),
          duration_minutes: Number.parseInt(duration.value, 10) || 0,
        },
        fallback: 'Gagal membuat jadwal remedial',
      });
    },
    done: (created) => `Jadwal remedial ${created?.title || ''} berhasil dibuat dengan token ${created?.token || ''}`,
    onSaved,
  });
}
